// What both platforms' children share: how a result is told, and the short form of RunChild.
#include "tests/support/child_process.h"

#include <ostream>

std::ostream& operator<<(std::ostream& stream, const ChildResult& result) {
    return stream << "the child " << result.end.Describe() << "\n--- its stdout:\n"
                  << result.out << "\n--- its stderr:\n"
                  << result.err << "\n---";
}

ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     bool stderrTerminal, int limitSeconds) {
    ChildOptions options;
    options.stderrTerminal = stderrTerminal;
    options.limitSeconds = limitSeconds;
    return RunChild(program, arguments, options);
}
