// The age v1 header: version line, recipient stanzas, and the MAC line that seals them.
#pragma once

#include <string>
#include <vector>

#include "services/output/age/recipient.h"
#include "services/output/age/secret.h"
#include "util/result.h"

namespace galvorue::age {

// The header up to and including "---": the bytes the MAC covers.
std::string header_without_mac(const std::vector<Stanza>& stanzas);

// The whole header, ending with "--- {MAC}\n".
Result<std::string> encode_header(const std::vector<Stanza>& stanzas, const FileKey& file_key);

}  // namespace galvorue::age
