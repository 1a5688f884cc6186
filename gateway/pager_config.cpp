/*
 * Holds one configuration object, built on the first call and shared by reference.
 */
#include "gateway/pager_config.h"

namespace gateway {

PagerGatewayConfig& GatewayConfig() {
  static PagerGatewayConfig config;
  return config;
}

}  // namespace gateway
