#include <gtest/gtest.h>
#include "p2p/endpoint_addr.h"
