// amtool: inspect, build and merge Automerge documents from the command line.
#include "json_dump.h"
#include "ops_script.h"

#include <automerge/document.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

// main prints this text followed by kOpsFormatHelp.
const char* const kUsage = R"(usage: amtool COMMAND ...
  amtool dump [--conflicts] FILE   print the document as JSON
  amtool heads FILE                print the heads, one hash per line
  amtool changes FILE              one line per change: hash actor seq deps ops
                                   (deps comma-separated, "-" when none)
  amtool build OPS.json OUT        build a document from a list of changes and save it
  amtool merge A B OUT             merge document B into A and save the result
  amtool --help                    this text
FILE may be any concatenation of document and change chunks (a snapshot plus appended changes).

dump prints maps as objects (keys in byte order), lists as arrays, text as a string; null,
booleans, signed integers and strings as themselves, and tagged: {"counter":3},
{"timestamp":1700000000000} (ms), {"uint":7}, {"f64":1.5}, {"bytes":"01ff"},
{"unknown":{"type":10,"bytes":"ab"}}. With --conflicts a key or index holding concurrent
values shows {"conflicts":[v1, ..., winner]}.

)";


// Every failure ends the process with status 1 and a message on stderr; no command returns an
// error code.
[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "amtool: %s\n", message.c_str());
    std::exit(1);
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // errno is read directly after the failed open so that it still describes that failure.
    if (!in) die("cannot open " + path + ": " + std::strerror(errno));
    // Reads the whole file into memory; the extra parentheses keep the declaration from being
    // parsed as a function.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only bad() counts as an error, since the flags set by reading up to end of file are
    // expected.
    if (in.bad()) die("cannot read " + path);
    return bytes;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Writing to PATH.tmp and then renaming means an existing output file is replaced only after
    // the new content has been fully written.
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) die("cannot write " + path + ": " + std::strerror(errno));
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Flushing before the check catches write errors while the stream is still open.
        out.flush();
        if (!out) die("cannot write " + path);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) die("cannot write " + path + ": " + std::strerror(errno));
}

automerge::Document load_document(const std::string& path) {
    std::vector<uint8_t> bytes = read_file(path);
    auto doc = automerge::Document::load(bytes);
    if (!doc) die(path + ": " + doc.error().message);
    return std::move(*doc);
}

// The count includes the command word itself; args[0] always exists because main rejects an empty
// argument list.
void need_args(const std::vector<std::string>& args, size_t count) {
    if (args.size() != count) die("wrong number of arguments for " + args[0] + " (see amtool --help)");
}

// args is taken by value so --conflicts can be erased; the flag is recognised only as the second
// word of exactly three, so "dump FILE --conflicts" fails the count check.
int cmd_dump(std::vector<std::string> args) {
    amtool::DumpOptions options;
    if (args.size() == 3 && args[1] == "--conflicts") {
        options.conflicts = true;
        args.erase(args.begin() + 1);
    }
    need_args(args, 2);
    automerge::Document doc = load_document(args[1]);
    // Indents by two spaces; the replace handler substitutes invalid UTF-8 in strings instead of
    // throwing.
    std::cout << amtool::document_to_json(doc, options).dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
              << "\n";
    return 0;
}

int cmd_heads(const std::vector<std::string>& args) {
    need_args(args, 2);
    automerge::Document doc = load_document(args[1]);
    for (const auto& head : doc.heads()) std::cout << head.hex() << "\n";
    return 0;
}

int cmd_changes(const std::vector<std::string>& args) {
    need_args(args, 2);
    automerge::Document doc = load_document(args[1]);
    for (const auto& change : doc.changes_info()) {
        std::string deps;
        // Commas go between hashes only: two deps print "h1,h2", and none prints "-".
        for (const auto& dep : change.deps) deps += (deps.empty() ? "" : ",") + dep.hex();
        std::cout << change.hash.hex() << " " << change.actor.hex() << " " << change.seq << " "
                  << (deps.empty() ? "-" : deps) << " " << change.op_count << "\n";
    }
    return 0;
}

int cmd_build(const std::vector<std::string>& args) {
    need_args(args, 3);
    std::vector<uint8_t> text = read_file(args[1]);
    // With exceptions disabled, invalid JSON gives a discarded value instead of throwing.
    nlohmann::json script = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (script.is_discarded()) die(args[1] + ": not valid JSON");
    auto doc = amtool::build_document(script);
    if (!doc) die(args[1] + ": " + doc.error().message);
    write_file(args[2], doc->save());
    return 0;
}

int cmd_merge(const std::vector<std::string>& args) {
    need_args(args, 4);
    automerge::Document into = load_document(args[1]);
    automerge::Document other = load_document(args[2]);
    // B is merged into the loaded copy of A, so file A changes only if OUT names it.
    if (automerge::Status status = into.merge(other); !status) die("merge: " + status.error().message);
    write_file(args[3], into.save());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Drops the program name, so args[0] is the command.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) die("no command (see amtool --help)");
    const std::string& command = args[0];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kUsage << amtool::kOpsFormatHelp;
        return 0;
    }
    if (command == "dump") return cmd_dump(args);
    if (command == "heads") return cmd_heads(args);
    if (command == "changes") return cmd_changes(args);
    if (command == "build") return cmd_build(args);
    if (command == "merge") return cmd_merge(args);
    // die never returns, so control does not reach the end of main.
    die("unknown command \"" + command + "\" (see amtool --help)");
}
