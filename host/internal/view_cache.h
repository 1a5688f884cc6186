// The views of the process, kept between opens: each view's index is built
// the first time the view is opened and brought up to date at every later
// open from the store's change log (what any process wrote since), so that
// an open costs O(log n) per changed document rather than a rebuild. The
// cache outlives the database handles; HostTerm empties it.
#pragma once

#include <memory>

#include "host/internal/store.h"
#include "host/internal/view_index.h"
#include "host/internal/views.h"

namespace host {

// The entries of view `view_id` (whose design is `design`) as the store
// holds them now. What *out points to does not change afterwards: an open
// view is a snapshot. Inside a transaction of the store (a batch), or for a
// file without a change log, the index is built anew and not kept.
[[nodiscard]] HostStatus CurrentViewIndex(Store* store, DocumentId view_id,
                                          const ViewDesign& design,
                                          std::shared_ptr<const ViewIndex>* out);

// Forgets every kept index.
void DropViewIndexes();

}  // namespace host
