// A shared library without Qt plug-in metadata.
extern "C" __attribute__((visibility("default"))) int plain_library_answer()
{
    return 42;
}
