#include "tools/bitmap/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>

#include "common/text.h"
#include "tools/bitmap/cli.h"

namespace {

// "prog: reason" on standard error; when even the escaping of the reason
// fails (no memory left for it), that is the reason given.
void tellFault(const char* program, const char* reason) noexcept {
    try {
        std::fprintf(stderr, "%s: %s\n", program, shown(reason).c_str());
    } catch (...) {
        std::fprintf(stderr, "%s: out of memory\n", program);
    }
}

// The tools' help has always opened with the usage line, which their tests
// and their users' scripts look for.
class ToolFormatter : public CLI::Formatter {
public:
    ToolFormatter(std::string usage, std::string about) : usage_(std::move(usage)), about_(std::move(about)) {}

    std::string make_usage(const CLI::App*, std::string) const override {
        return usage_ + "\n" + (about_.empty() ? "" : "\n" + about_ + "\n");
    }

private:
    std::string usage_, about_;
};

}  // namespace

void make_tool_app(CLI::App& app, const std::string& usage, const std::string& about) {
    app.formatter(std::make_shared<ToolFormatter>(usage, about));
    app.get_formatter()->column_width(28);
    // Unknown options are collected and named in the tools' words below.
    app.allow_extras();
    // An option given twice counts as its last, as the tools have always taken it.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void read_command_line(CLI::App& app, int argc, char** argv) {
    const std::string program = app.get_name();
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        std::exit(0);
    } catch (const CLI::ArgumentMismatch& fault) {
        // CLI11 names the option first: "--radius: 1 required R missing".
        const std::string said = fault.what();
        if (said.find(" missing") == std::string::npos) usage_error(program.c_str(), said);
        usage_error(program.c_str(), "option " + said.substr(0, said.find(':')) + " needs a value");
    } catch (const CLI::ParseError& fault) {
        usage_error(program.c_str(), fault.what());
    }
    for (const std::string& extra : app.remaining())
        if (extra.size() > 1 && extra[0] == '-') usage_error(program.c_str(), "unknown option " + extra);
}

int run_tool(const char* program, int (*body)(int argc, char** argv), int argc, char** argv) noexcept {
    try {
        return body(argc, argv);
    } catch (const std::exception& fault) {
        tellFault(program, fault.what());
    } catch (...) {
        tellFault(program, "an exception of no known kind");
    }
    return 1;
}
