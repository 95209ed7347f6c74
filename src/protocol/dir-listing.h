// One directory listing of a worker, held in the worker's listing slots.
//
// For now an empty shell so that the worker's slots have their final type;
// the directory-listing methods of the file system service fill it in.
#pragma once

#include <memory>

struct DirListing {};

// Empties the listing's entries and destroys it.
inline void CloseDirListing(DirListing* listing) { delete listing; }

// Slot ownership: a listing in a slot is released through CloseDirListing.
struct DirListingCloser {
  void operator()(DirListing* listing) const { CloseDirListing(listing); }
};
using DirListingPtr = std::unique_ptr<DirListing, DirListingCloser>;
