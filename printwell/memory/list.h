// Doubly linked lists whose nodes and heads come from the allocator. The
// list's ownership kind decides what unlinking a node does with its element.
#pragma once

#include <cstdint>

enum : int32_t {
  L_OWNS_NOTHING = 0,
  L_OWNS_HANDLE = 1,    // the element is a handle: H_FREE
  L_OWNS_LIST = 2,      // the element is a list: L_free
  L_OWNS_BLOCK = 3,     // the element is an allocator block: M_free
  L_OWNS_CALLBACK = 4,  // the list's free call-back gets the element
};

using L_FreeFn = void (*)(void* element);

struct List;

struct ListNode {
  void* element;
  ListNode* next;
  ListNode* previous;
  List* list;
};

struct List {
  ListNode* head;
  ListNode* tail;
  int32_t count;
  int32_t kind;
  L_FreeFn freeElement;
  const char* description;
};

struct ListDesc {
  const char* description;  // NULL: "list type"
  int32_t kind;
  L_FreeFn freeElement;  // given: the kind is L_OWNS_CALLBACK
};

// Passed as `before` to L_link: insert before the head.
#define L_AT_HEAD (reinterpret_cast<ListNode*>(-1))

List* L_new(const ListDesc* desc, const char* file, long line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// before NULL: at the tail; L_AT_HEAD: before the head; else before that node.
ListNode* L_link(void* element, List* list, ListNode* before, const char* file, long line, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
void L_unlink(ListNode* node, const char* file, long line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void L_clear(List* list, const char* file, long line, const char* format, ...) __attribute__((format(printf, 4, 5)));
void L_free(List* list, const char* file, long line, const char* format, ...) __attribute__((format(printf, 4, 5)));

// Walking a list: NULL past either end or for a NULL list or node.
ListNode* L_first(const List* list);
ListNode* L_last(const List* list);
ListNode* L_next(const ListNode* node);
ListNode* L_previous(const ListNode* node);
// Moves a node within its list: before NULL to the tail, L_AT_HEAD to the
// head, else in front of that node (of the same list). 1 when moved (or
// already there), 0 for a NULL node, the node itself or another list's node.
int L_move(ListNode* node, ListNode* before);
