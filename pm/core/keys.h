/*
 * keys.h — virtual keys and Qt keys, both ways.
 */
#ifndef PM_CORE_KEYS_H
#define PM_CORE_KEYS_H

#include "pm/pm.h"

namespace pm {
/* The VK_* of a Qt key, 0 when it has none. */
USHORT VkFromQtKey(int qtKey);
/* The Qt key of a VK_*, 0 when unknown. */
int QtKeyFromVk(USHORT vk);
}  // namespace pm

#endif /* PM_CORE_KEYS_H */
