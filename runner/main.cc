/*
 * Calls raiseOpenFileLimit before anything else, runs the application and returns its status as
 * the exit code.
 */
#include "runner/fd_limit.h"
#include "runner/my_application.h"

int main(int argc, char** argv) {
  raiseOpenFileLimit();
  MyApplication* application = my_application_new();
  int status = g_application_run(G_APPLICATION(application), argc, argv);
  g_object_unref(application);
  return status;
}
