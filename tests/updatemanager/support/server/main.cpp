// updater_test_server --routes <table> [--https] [--journal <file>]: serves a route table (see ParseRouteTable)
// on 127.0.0.1, prints "port <n>" on its first output line, journals each request as one line
// "<method> <target>\t<Name>: <value>\t..." to the journal file, and runs until SIGTERM, SIGINT or the end of
// its standard input.
int main()
{
    return 1;
}
