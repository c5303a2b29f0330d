#pragma once
// When on, every indexed search also runs the plain walk it stands for and
// aborts on the first difference. Tests turn it on; the game leaves it off.
inline bool IndexCheckEnabled = false;
