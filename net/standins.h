// The network services the start-up chain needs.
#pragma once
#include <cstdint>
uint32_t UdpTransport_Load();
void UdpTransport_Unload();
char16_t* NetGamePage_Text();
