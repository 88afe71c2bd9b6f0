/* A program that only carries an oversized version resource. */
int main(void) { return 0; }
