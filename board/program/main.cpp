// The board server program WurloBoardSrvSvc: runs the board service in the
// foreground under systemd, or installs ("-install") or removes
// ("-uninstall") its systemd unit.
#include "wurbrdsvcu.h"

int main(int argc, char** argv) { return wurbrd::BoardServiceProgramMain(argc, argv); }
