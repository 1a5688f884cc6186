// Open databases by handle, for the host's units (documents, views, mail).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/host_types.h"
#include "host/internal/store.h"

namespace host {

// The store of an open database handle; nullptr for an unknown handle.
Store* DatabaseStore(HostHandle db);

// Registers an open store under a new handle (0 when none is free).
HostHandle AddDatabase(std::unique_ptr<Store> store);

// Opens the database named as callers name them (see DatabasePath).
[[nodiscard]] HostStatus OpenNamedDatabase(std::string_view name, HostHandle* db);

// The template recorded in a database's header ("" when none), and
// recording one.
std::string HeaderTemplate(Store* store);
[[nodiscard]] HostStatus SetHeaderTemplate(Store* store, std::string_view template_name);

}  // namespace host

namespace host {
// The note of an open document handle (its database still open); nullptr
// otherwise. Changes are stored by HostUpdateDocument.
Note* DocumentNote(HostHandle doc);
}  // namespace host
