/*
 * Keeps doubly linked lists whose heads and nodes are blocks from the tracked allocator, each node
 * pointing back to its list. Attach and Detach only rewire pointers, while L_link, L_unlink and
 * L_move call them and keep the count. Unlinking first hands the element to the release that
 * matches the list's ownership kind, so clearing or freeing a list can free nested lists, handles
 * and blocks in turn. Each entry point formats the caller's text, or its own plain form, once and
 * passes it down as "%s", so the allocator's log lines name the outer operation.
 */
#include "printwell/memory/list.h"

#include <cstdarg>
#include <cstdio>

#include "printwell/memory/memory.h"
#include "printwell/printwell.h"

namespace {

// Links a detached node in before `before`, or at the tail when that is null.
void Attach(List* list, ListNode* node, ListNode* before) {
  // With no node to insert before, the node becomes the new tail; on an empty list it also becomes
  // the head.
  if (!before) {
    node->previous = list->tail;
    if (list->tail)
      list->tail->next = node;
    else
      list->head = node;
    list->tail = node;
  } else {
    // Otherwise the node takes before's place in the chain, and when before was the head, the head
    // moves to the node.
    node->next = before;
    node->previous = before->previous;
    if (before->previous)
      before->previous->next = node;
    else
      list->head = node;
    before->previous = node;
  }
}

// Takes a node out of its list's chain; the count is the caller's.
void Detach(List* list, ListNode* node) {
  if (node->previous)
    node->previous->next = node->next;
  else
    list->head = node->next;
  if (node->next)
    node->next->previous = node->previous;
  else
    list->tail = node->previous;
  // Attach at the tail sets only previous, so next must already be null: Detach clears both links
  // here, and L_link's node comes zero-filled from M_alloc.
  node->next = node->previous = nullptr;
}

// Formats the caller's text, or the plain one when the caller gave none.
struct LogText {
  char text[256];
  // The trailing arguments feed only the plain format; vsnprintf cuts either text at 255
  // characters plus the terminator.
  LogText(const char* format, va_list args, const char* plainFormat, ...) __attribute__((format(printf, 4, 5))) {
    if (format) {
      vsnprintf(text, sizeof text, format, args);
      return;
    }
    va_list plain;
    va_start(plain, plainFormat);
    vsnprintf(text, sizeof text, plainFormat, plain);
    va_end(plain);
  }
};

// L_OWNS_NOTHING and any unknown kind leave the element alone.
void ReleaseElement(const List* list, void* element, const char* file, long line) {
  switch (list->kind) {
    case L_OWNS_HANDLE:
      // A handle is stored in the element pointer itself, so the pointer is narrowed back to its
      // int32 value.
      H_FREE(static_cast<int32_t>(reinterpret_cast<intptr_t>(element)), file, line, nullptr);
      break;
    case L_OWNS_LIST:
      L_free(static_cast<List*>(element), file, line, nullptr);
      break;
    case L_OWNS_BLOCK:
      M_free(element, file, line, nullptr);
      break;
    case L_OWNS_CALLBACK:
      if (list->freeElement) list->freeElement(element);
      break;
    default:
      break;
  }
}

}  // namespace

List* L_new(const ListDesc* desc, const char* file, long line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogText text(format, args, "L_new()");
  va_end(args);
  const char* description = desc && desc->description ? desc->description : "list type";
  // The head comes zero-filled, so head, tail and count start as null and 0.
  auto* list = static_cast<List*>(M_alloc(sizeof(List), M_CLASS_GENERAL, file, line, description, "%s", text.text));
  if (!list) return nullptr;
  list->description = description;
  list->freeElement = desc ? desc->freeElement : nullptr;
  // A free call-back wins over the descriptor's kind: {kind L_OWNS_BLOCK, freeElement f} gives
  // L_OWNS_CALLBACK.
  list->kind = list->freeElement ? L_OWNS_CALLBACK : (desc ? desc->kind : L_OWNS_NOTHING);
  return list;
}

ListNode* L_link(void* element, List* list, ListNode* before, const char* file, long line, const char* format, ...) {
  if (!list) return nullptr;
  va_list args;
  va_start(args, format);
  LogText text(format, args, "L_link(%p, %p, %p)", element, static_cast<void*>(list), static_cast<void*>(before));
  va_end(args);
  // A real node from another list is refused before anything is allocated.
  if (before && before != L_AT_HEAD && before->list != list) return nullptr;
  auto* node = static_cast<ListNode*>(M_alloc(sizeof(ListNode), M_CLASS_GENERAL, file, line, list->description,
                                              "%s", text.text));
  if (!node) return nullptr;
  node->element = element;
  node->list = list;
  // On an empty list the head is null, so the node goes in as the tail, which is the same place.
  if (before == L_AT_HEAD) before = list->head;
  Attach(list, node, before);
  ++list->count;
  return node;
}

void L_unlink(ListNode* node, const char* file, long line, const char* format, ...) {
  if (!node) return;
  va_list args;
  va_start(args, format);
  LogText text(format, args, "L_unlink(%p)", static_cast<void*>(node));
  va_end(args);
  List* list = node->list;
  // The element is released while the node is still in the chain; the node block goes last, logged
  // with this call's text.
  ReleaseElement(list, node->element, file, line);
  Detach(list, node);
  --list->count;
  M_free(node, file, line, "%s", text.text);
}

// Each L_unlink removes the current head, so the loop ends when the chain is empty and elements
// are released head to tail.
void L_clear(List* list, const char* file, long line, const char* format, ...) {
  if (!list) return;
  va_list args;
  va_start(args, format);
  LogText text(format, args, "L_clear(%p)", static_cast<void*>(list));
  va_end(args);
  while (list->head) L_unlink(list->head, file, line, "%s", text.text);
}

void L_free(List* list, const char* file, long line, const char* format, ...) {
  if (!list) return;
  va_list args;
  va_start(args, format);
  LogText text(format, args, "L_free(%p)", static_cast<void*>(list));
  va_end(args);
  // Every element is released under the list's kind before the head block itself is freed.
  L_clear(list, file, line, "%s", text.text);
  M_free(list, file, line, "%s", text.text);
}

ListNode* L_first(const List* list) { return list ? list->head : nullptr; }
ListNode* L_last(const List* list) { return list ? list->tail : nullptr; }
ListNode* L_next(const ListNode* node) { return node ? node->next : nullptr; }
ListNode* L_previous(const ListNode* node) { return node ? node->previous : nullptr; }

int L_move(ListNode* node, ListNode* before) {
  if (!node || node == before) return 0;
  List* list = node->list;
  // L_AT_HEAD is resolved before the list check, so it is never dereferenced as a node.
  if (before == L_AT_HEAD) before = list->head;
  if (before && before->list != list) return 0;
  if (before == node->next && before) return 1;  // already there
  // Moving the tail to the tail changes nothing either.
  if (!before && node == list->tail) return 1;
  Detach(list, node);  // take the node out...
  Attach(list, node, before);  // ...and put it back in its new place
  return 1;
}
