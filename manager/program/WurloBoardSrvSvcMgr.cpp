// WurloBoardSrvSvcMgr: the desktop manager of the board server's service.
#include "ZTSvcMgrProgram.h"

int main(int argc, char** argv) { return wurbrd::SvcMgrProgramMain(argc, argv); }
