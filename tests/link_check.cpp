// The program of the link checks (tests/CMakeLists.txt): it uses nothing,
// and the library linked whole into it must bring everything it needs.
int main() {
  return 0;
}
