// vorpex: the pager gateway, a server task of the Kivra server.
#include "gateway/task/gateway_startup.h"

int main(int argc, char** argv) { return gateway::GatewayStartup(argc, argv); }
