/*
 * Walks the arguments after the program name with the cursor `next_`, while the tool's own code
 * takes its options, values and operands in any order it likes. OtherOption only notes --help, -h
 * or --version. Done or Rest answers that note by throwing Finished once every argument is taken,
 * so a UsageError thrown earlier, anywhere on the line, wins. Run turns UsageError into the
 * message and usage on standard error with exit code 2, and Finished into its code.
 */
#include "cli/Arguments.h"

#include <cstdio>

namespace cli {

// With argc 0 both ends are argv, giving an empty list instead of skipping one element.
Arguments::Arguments(const Program& program, int argc, char** argv)
    : program_(program), arguments_(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0)) {}

bool Arguments::Done() {
  if (!AtEnd()) return false;
  AnswerNoted();
  return true;
}

const std::string& Arguments::Peek() const {
  static const std::string kNone;
  return AtEnd() ? kNone : arguments_[next_];
}

bool Arguments::IsOption() const {
  const std::string& argument = Peek();
  return argument.size() > 1 && argument[0] == '-';
}

bool Arguments::Take(const std::string& option) {
  if (AtEnd() || arguments_[next_] != option) return false;
  taken_ = option;
  ++next_;
  return true;
}

std::string Arguments::Value() {
  // `taken_` is set by the last successful Take, so "--socket" ending the line reports "`--socket`
  // needs a value".
  if (AtEnd()) throw UsageError("`" + taken_ + "` needs a value");
  return arguments_[next_++];
}

std::string Arguments::Operand() {
  return AtEnd() ? std::string() : arguments_[next_++];
}

std::vector<std::string> Arguments::Rest() {
  std::vector<std::string> rest(arguments_.begin() + static_cast<std::ptrdiff_t>(next_), arguments_.end());
  next_ = arguments_.size();
  AnswerNoted();
  return rest;
}

void Arguments::OtherOption() {
  const std::string& option = Peek();
  Answer answer = Answer::none;
  if (option == "--help" || option == "-h") {
    answer = Answer::help;
  } else if (option == "--version") {
    answer = Answer::version;
  } else {
    throw UsageError("unknown option '" + option + "'");
  }
  // Only the first noted answer counts: "--version --help" prints the version.
  if (noted_ == Answer::none) noted_ = answer;
  ++next_;
}

void Arguments::AnswerNoted() const {
  if (noted_ == Answer::help) {
    std::fputs((program_.usage + program_.help).c_str(), stdout);
    throw Finished{0};
  }
  if (noted_ == Answer::version) {
    std::printf("%s %s\n", program_.name.c_str(), Version());
    throw Finished{0};
  }
}

void Arguments::Unexpected() {
  throw UsageError("unexpected '" + Peek() + "'");
}

int Run(const Program& program, int argc, char** argv, const std::function<int(Arguments&)>& body) {
  Arguments arguments(program, argc, argv);
  try {
    return body(arguments);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "%s: %s\n%s", program.name.c_str(), error.what(), program.usage.c_str());
    return 2;
  } catch (const Finished& finished) {
    // Flushes so the help or version text is written before the exit code goes back to main.
    std::fflush(stdout);
    return finished.code;
  }
}

const char* Version() {
  return RELIO_VERSION;
}

}  // namespace cli
