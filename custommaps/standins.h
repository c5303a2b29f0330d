// The custom-map services the start-up chain needs.
#pragma once
void CustomMap_ApplyLanguage();
