// A program that only carries a version resource (or none), for the
// installer's version comparisons.
int main() {
    return 0;
}
