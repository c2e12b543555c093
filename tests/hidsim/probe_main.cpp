// Runs the probe; main hands its result back as the exit status.
extern "C" int RunProbe();

int main() {
  return RunProbe();
}
