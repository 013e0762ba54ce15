#include <Quillmoor/SleepPower/LowPower/Keys.h>
