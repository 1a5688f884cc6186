#include "host/internal/view_cache.h"

#include <algorithm>
#include <cstring>
#include <list>

namespace host {
namespace {

// A few views are enough: the gateway opens two, a tool one at a time.
constexpr size_t kKeptViews = 8;

struct Kept {
  Store::FileId file;
  HostDatabaseIdentity identity;
  DocumentId view = 0;
  int64_t seq = 0;  // the change number the index reflects
  std::shared_ptr<ViewIndex> index;
};

std::list<Kept>& Cache() {
  // Never destroyed: HostTerm may empty it from a static object's
  // destructor after function statics are gone.
  static auto* cache = new std::list<Kept>;
  return *cache;
}

HostStatus BuildIndex(Store* store, const ViewDesign& design, std::shared_ptr<ViewIndex>* out) {
  auto index = std::make_shared<ViewIndex>(design);
  HostStatus s = index->Build(store);
  if (s == kHostOk) *out = std::move(index);
  return s;
}

// Brings the kept index up to change `last` from the notes changed since;
// *rebuild tells when a fresh build is the cheaper or the only right way.
HostStatus Refresh(Store* store, int64_t last, Kept* kept, bool* rebuild) {
  *rebuild = true;
  int64_t pruned = 0;
  HostStatus s = store->ChangesPruned(&pruned);
  if (s != kHostOk) return s;
  // A deletion may have gone from the log; or an open view still reads
  // the index as it is.
  if (kept->seq < pruned || kept->index.use_count() > 1) return kHostOk;
  std::vector<DocumentId> changed;
  if ((s = store->ChangesSince(kept->seq, last, &changed)) != kHostOk) return s;
  // Past a point reading each changed note costs more than one scan.
  if (changed.size() > 64 + kept->index->size() / 8) return kHostOk;
  *rebuild = false;
  for (DocumentId id : changed) {
    Note note;
    s = store->Read(id, &note);
    if (s == kHostErrNoSuchDocument) {
      kept->index->Apply(id, nullptr);
    } else if (s == kHostOk) {
      kept->index->Apply(id, &note);
    } else {
      return s;
    }
  }
  kept->seq = last;
  return kHostOk;
}

}  // namespace

HostStatus CurrentViewIndex(Store* store, DocumentId view_id, const ViewDesign& design,
                            std::shared_ptr<const ViewIndex>* out) {
  std::shared_ptr<ViewIndex> fresh;
  HostStatus s;
  if (!store->has_change_log() || store->in_transaction()) {
    // What this connection reads may never be committed: not for keeping.
    if ((s = BuildIndex(store, design, &fresh)) == kHostOk) *out = std::move(fresh);
    return s;
  }
  HostDatabaseIdentity identity;
  int64_t last = 0;
  if ((s = store->Identity(&identity)) != kHostOk) return s;
  // Read before the documents: the index then reflects at least this much.
  if ((s = store->LastChange(&last)) != kHostOk) return s;

  auto& cache = Cache();
  auto it = std::find_if(cache.begin(), cache.end(), [&](const Kept& k) {
    return k.file == store->file_id() && k.view == view_id &&
           std::memcmp(k.identity.bytes, identity.bytes, sizeof identity.bytes) == 0;
  });
  if (it != cache.end()) {
    cache.splice(cache.begin(), cache, it);
    Kept& kept = cache.front();
    // A change log that went back: the file was replaced by an older copy.
    bool rebuild = kept.index->design() != design || last < kept.seq;
    if (!rebuild && last > kept.seq) s = Refresh(store, last, &kept, &rebuild);
    if (s != kHostOk) {
      cache.pop_front();
      return s;
    }
    if (rebuild) {
      if ((s = BuildIndex(store, design, &fresh)) != kHostOk) {
        cache.pop_front();
        return s;
      }
      kept.index = std::move(fresh);
      kept.seq = last;
    }
    *out = kept.index;
    return kHostOk;
  }
  if ((s = BuildIndex(store, design, &fresh)) != kHostOk) return s;
  cache.push_front(Kept{store->file_id(), identity, view_id, last, fresh});
  if (cache.size() > kKeptViews) cache.pop_back();
  *out = std::move(fresh);
  return kHostOk;
}

void DropViewIndexes() { Cache().clear(); }

}  // namespace host
