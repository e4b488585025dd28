// Placeholder entry point until run control is built.
int main() { return 0; }
