// Stand-ins of the network transport: nothing is loaded, so the transport
// slots keep their do-nothing defaults and the program runs without network.
// The UDP transport and the network game page come with network play.
#include "net/standins.h"

static char16_t netGamePageText[64];

uint32_t UdpTransport_Load() { return 0; }
void UdpTransport_Unload() {}
char16_t* NetGamePage_Text() { return netGamePageText; }
