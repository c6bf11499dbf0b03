// ChatApp: chat operations (navigation and the attachment import effect).

#include <algorithm>

#include "actions/chat_dispatch.h"
#include "app/chat_app.h"
#include "app/overload.h"
#include "doc/read_model.h"

namespace chat {
namespace {

using Outcome = orvo_ui::OperationOutcome;

}  // namespace

orvo_ui::OperationOutcome ChatApp::perform_operation(const orvo_ui::Operation& operation) {
    if (operation.kind != "chat.operation") return Outcome::not_handled();
    orvo_actions::EncodedAction encoded{operation.kind, operation.payload,
                                        operation.type == orvo_ui::OperationType::Effect
                                            ? orvo_actions::OperationType::Effect
                                            : orvo_actions::OperationType::View};
    auto decoded = decode_chat_operation(encoded);
    if (!decoded) {
        if (decoded.error().code() == orvo_actions::ActionErrorCode::Decode) return Outcome::not_handled();
        return Outcome::failed(decoded.error().detail());
    }
    return perform_chat_operation(decoded.value(), operation.type);
}

orvo_ui::OperationOutcome ChatApp::perform_chat_operation(const ChatOperation& operation,
                                                          orvo_ui::OperationType type) {
    const bool import = std::holds_alternative<ChatOperation::ImportAttachment>(operation.value);
    if (!import && type != orvo_ui::OperationType::View)
        return Outcome::failed("Chat navigation requires a View operation");
    if (import && type != orvo_ui::OperationType::Effect)
        return Outcome::failed("attachment import requires an Effect operation");

    refresh_model();
    const ReadModelSnapshot& m = model();
    auto find_channel = [&](const std::string& workspace, const std::string& channel) -> const Channel* {
        for (const Channel& c : m.channels)
            if (c.workspace_id == workspace && c.id == channel) return &c;
        return nullptr;
    };

    Outcome outcome = std::visit(
        Overload{
            [&](const ChatOperation::OpenWorkspace& op) -> Outcome {
                const bool exists = std::any_of(m.workspaces.begin(), m.workspaces.end(),
                                                [&](const Workspace& w) { return w.id == op.workspace; });
                if (!exists) return Outcome::failed("workspace no longer exists");
                m_nav.open_conversation(op.workspace, {});
                return Outcome::handled();
            },
            [&](const ChatOperation::OpenChannel& op) -> Outcome {
                if (!find_channel(op.workspace, op.channel)) return Outcome::failed("conversation no longer exists");
                m_nav.open_conversation(op.workspace, op.channel);
                return Outcome::handled();
            },
            [&](const ChatOperation::OpenCategory& op) -> Outcome {
                const bool exists = std::any_of(m.categories.begin(), m.categories.end(), [&](const Category& c) {
                    return c.workspace_id == op.workspace && c.id == op.category;
                });
                if (!exists) return Outcome::failed("category no longer exists");
                std::string first;
                for (const Channel& c : m.channels)
                    if (c.workspace_id == op.workspace && c.category_id == op.category) {
                        first = c.id;
                        break;
                    }
                m_nav.open_conversation(op.workspace, first);
                return Outcome::handled();
            },
            [&](const ChatOperation::RevealMessage& op) -> Outcome {
                if (!find_channel(op.workspace, op.channel)) return Outcome::failed("conversation no longer exists");
                const std::vector<Message> messages = read_messages(*m_doc, op.channel);
                const bool found = std::any_of(messages.begin(), messages.end(),
                                               [&](const Message& msg) { return msg.id == op.message; });
                if (!found) return Outcome::failed("message no longer exists");
                m_nav.reveal_message(op.workspace, op.channel, op.message, op.parent);
                return Outcome::handled();
            },
            [&](const ChatOperation::OpenPerson& op) -> Outcome { return open_person(op.user); },
            [&](const ChatOperation::ImportAttachment& op) -> Outcome {
                if (op.path.empty()) return Outcome::failed("attachment path is empty");
                const bool exists = std::any_of(m.channels.begin(), m.channels.end(),
                                                [&](const Channel& c) { return c.id == op.channel; });
                if (!exists) return Outcome::failed("conversation no longer exists");
                if (!m_attachments.start_import(m_permissions.check(orvo_ui::Permission::Attach), op.channel,
                                                m_me.user_id, op.path))
                    return Outcome::failed("attachment import was not accepted");
                return Outcome::handled();
            },
        },
        operation.value);
    if (outcome.kind == Outcome::Kind::Handled) {
        request_repaint();
        refresh();
    }
    return outcome;
}

orvo_ui::OperationOutcome ChatApp::open_person(const std::string& user) {
    const ReadModelSnapshot& m = model();
    const bool exists =
        std::any_of(m.people.begin(), m.people.end(), [&](const Person& p) { return p.id == user; });
    if (!exists) return Outcome::failed("person no longer exists");
    auto involves = [&](const Message& msg) {
        if (msg.author_id == user) return true;
        for (const Mention& mention : msg.mentions)
            if (mention.user == user) return true;
        for (const Reaction& reaction : msg.reactions)
            if (std::find(reaction.users.begin(), reaction.users.end(), user) != reaction.users.end()) return true;
        return false;
    };
    const std::vector<Channel> channels = m.channels;
    for (const Channel& channel : channels) {
        const std::vector<Message> messages = read_messages(*m_doc, channel.id);
        if (std::any_of(messages.begin(), messages.end(), involves)) {
            m_nav.open_conversation(channel.workspace_id, channel.id);
            break;
        }
    }
    m_nav.show_person(user);
    return Outcome::handled();
}

}  // namespace chat
