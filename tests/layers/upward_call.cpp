// A stand-in for a terminal module that calls up into the top of the
// program. Linked as part of the terminal layer it must not link: the test
// "layers/upward_call_fails" builds it and expects the linker to refuse.
void connect_modules();

int main() {
  connect_modules();
  return 0;
}
