// The window program: everything happens in CDustraApp.
int main() { return 0; }
