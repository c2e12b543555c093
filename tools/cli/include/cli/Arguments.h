#pragma once
// The command line of a tool, walked one argument at a time. A tool names its own options and operands;
// what it does not know goes to OtherOption, which notes --help, -h and --version and calls anything else a
// usage error. The note is answered once the whole line was read (Done or Rest), so a usage error anywhere
// on the line wins over a request for help, whatever the order. Run keeps the habits in one place:
//
//   int main(int argc, char** argv) {
//     return cli::Run({"relio-x", "usage: relio-x [--help] [--socket NAME]\n", "What it does.\n"}, argc,
//     argv,
//                     [&](cli::Arguments& arguments) {
//       std::string socket;
//       while (!arguments.Done()) {
//         if (arguments.Take("--socket")) socket = arguments.Value();
//         else if (arguments.IsOption()) arguments.OtherOption();
//         else arguments.Unexpected();
//       }
//       return Work(socket);
//     });
//   }
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// What a tool tells about itself. `usage` is its usage line (or lines), `help` the text --help prints after
// it; both end with a line feed.
struct Program {
  std::string name;
  std::string usage;
  std::string help;
};

// A call the tool cannot take: Run prints "<name>: <message>" and the usage on standard error, exit code 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The program has answered (--help, --version) and ends with `code`.
struct Finished {
  int code;
};

class Arguments {
 public:
  Arguments(const Program& program, int argc, char** argv);

  // Whether every argument is taken. When they all are and --help, -h or --version was noted, answers it
  // and ends the program with 0 (Run catches that).
  bool Done();
  // The argument at hand ("" when done).
  const std::string& Peek() const;
  // Whether the argument at hand is an option: it starts with '-' and is more than "-".
  bool IsOption() const;
  // Takes the argument at hand when it is `option`.
  bool Take(const std::string& option);
  // The value of the option just taken; a missing one is a usage error ("`--socket` needs a value").
  std::string Value();
  // Takes the argument at hand as it is.
  std::string Operand();
  // The arguments not taken yet, all taken; then a noted --help, -h or --version is answered, as by Done.
  std::vector<std::string> Rest();
  // An option the tool does not know. --help and -h (print the usage and help to standard output) and
  // --version (prints the name and version) are taken and noted, the first one counting, and answered once
  // the line is read; anything else is a usage error naming it.
  void OtherOption();
  // An argument the tool takes no more of: a usage error naming it.
  [[noreturn]] void Unexpected();

 private:
  enum class Answer { none, help, version };

  bool AtEnd() const { return next_ >= arguments_.size(); }
  // Answers a noted --help or --version by ending the program; nothing when none was noted.
  void AnswerNoted() const;

  const Program& program_;
  std::vector<std::string> arguments_;
  std::size_t next_ = 0;
  std::string taken_;  // the option Value belongs to
  Answer noted_ = Answer::none;
};

// Runs `body` with the program's arguments and keeps the habits: a usage error goes to standard error with
// the usage, exit code 2; --help and --version end with 0. Otherwise the exit code is body's.
int Run(const Program& program, int argc, char** argv, const std::function<int(Arguments&)>& body);

// The version every tool of this build prints.
const char* Version();

}  // namespace cli
