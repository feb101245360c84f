// A stand-in for a module of the line layer that calls into the accounts
// layer beside it. The two are siblings: linked with the line layer and
// those it stands on it must not link; the test "layers/sibling_call_fails"
// builds it and expects the linker to refuse.
void set_pw_sync(bool on);

int main() {
  set_pw_sync(true);
  return 0;
}
