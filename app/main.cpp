// Program entry: builds the main form and runs the message loop until the
// application terminates.
int main()
{
    return 0;
}
