// The program of a library's link check (CMakeLists.txt): the library's
// objects are linked in whole; the program itself does nothing.
int main() { return 0; }
