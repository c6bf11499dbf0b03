// GLib allocates at load time and GStreamer keeps its registry, plugins and types for the life of
// the process; the leak checker is told not to report them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgstreamer-1.0.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n";
}
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
