#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace chat {

// Where an agent stands with its work. In JSON the variant's tag sits in a member "state":
// {"state":"doing","did":"...","about":"..."}.
struct AgentWorkState {
    struct Taken {
        bool operator==(const Taken&) const = default;
    };
    struct Waiting {
        std::string app;
        bool operator==(const Waiting&) const = default;
    };
    struct Doing {
        std::string did;
        std::string about;
        bool operator==(const Doing&) const = default;
    };
    struct Done {
        std::string did;
        bool operator==(const Done&) const = default;
    };
    struct Refused {
        bool operator==(const Refused&) const = default;
    };

    std::variant<Taken, Waiting, Doing, Done, Refused> value;

    bool operator==(const AgentWorkState&) const = default;
};

// How the agent reached its decision; written as "model" or "floor".
enum class AgentRoute { Model, Floor };

struct AgentReasoning {
    AgentRoute route = AgentRoute::Model;
    std::string why;

    bool operator==(const AgentReasoning&) const = default;
};

// What became of one step; the tag sits in a member "outcome".
struct AgentStepOutcome {
    struct Asked {
        bool operator==(const Asked&) const = default;
    };
    struct Applied {
        bool operator==(const Applied&) const = default;
    };
    struct NoChange {
        bool operator==(const NoChange&) const = default;
    };
    struct Refused {
        std::string why;
        bool operator==(const Refused&) const = default;
    };

    std::variant<Asked, Applied, NoChange, Refused> value;

    bool operator==(const AgentStepOutcome&) const = default;
};

struct AgentStep {
    std::string id;              // left out of JSON when empty
    std::uint64_t sequence = 0;  // left out of JSON when 0
    std::string resource;
    std::string label;
    AgentStepOutcome outcome;

    bool operator==(const AgentStep&) const = default;
};

// The record of an agent's work carried by a message; always replaced as a whole.
struct AgentWork {
    AgentWorkState state;
    std::int64_t since = 0;                  // seconds since the Unix epoch
    std::optional<AgentReasoning> reasoning; // left out of JSON when absent
    std::vector<AgentStep> trace;            // left out of JSON when empty

    bool operator==(const AgentWork&) const = default;
};

// The form in which the document keeps a state transition: the state and when it began.
struct StoredAgentTransition {
    AgentWorkState state;
    std::int64_t since = 0;

    bool operator==(const StoredAgentTransition&) const = default;
};

}
