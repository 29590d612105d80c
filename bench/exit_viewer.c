/* A viewer that ends at once, so that a start-up benchmark measures the launcher alone. */
int main(void) { return 0; }
