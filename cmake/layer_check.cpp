// The program of a layer check (see kobble_check_layers in kobble.cmake):
// it does nothing; linking it is the check.
int main() { return 0; }
