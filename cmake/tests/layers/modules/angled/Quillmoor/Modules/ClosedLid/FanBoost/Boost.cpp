#include <Quillmoor/Modules/SleepPower/LowPower/Keys.h>
