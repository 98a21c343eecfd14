// A plug-in for the tests of the Env's plug-in loading.
extern "C" __attribute__((visibility("default"))) int karvex_test_plugin_answer() { return 42; }
