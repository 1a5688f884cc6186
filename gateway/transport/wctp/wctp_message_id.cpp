/*
 * Hashes a list of text parts into a fixed-length identifier; the same parts in the same order
 * give the same result.
 */
#include "gateway/transport/wctp/wctp_message_id.h"

#include <openssl/evp.h>

#include <cstdio>

namespace gateway {

std::string WctpMessageId(std::initializer_list<std::string_view> parts) {
  std::string input;
  for (std::string_view part : parts) {
    // The parts ab and c become 2:ab1:c, while a and bc become 1:a2:bc.
    input += std::to_string(part.size());
    input += ':';
    input += part;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr);
  std::string id;
  char hex[3];
  for (unsigned int i = 0; i < 16 && i < length; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    id += hex;
  }
  return id;
}

}  // namespace gateway
