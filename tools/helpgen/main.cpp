// Placeholder until the guide renderer lands.
int main() { return 1; }
