/* The floor of start-up: a program that does nothing, linked (as needed or not) with the
 * libraries ghfeed cannot start without: libcurl, libssl, libcrypto and zlib. Loading and
 * relocating them is what every run of ghfeed pays before it does anything. Built and run by
 * scripts/bench.sh. */
int main(void) { return 0; }
