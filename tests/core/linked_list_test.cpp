/*
 * Builds singly linked, doubly linked and sorted integer lists, changes them, and checks both the
 * chain and the head and tail pointers. Chains are read back through values(), which turns them
 * into vectors so that content and order are compared at once. Links of pointer lists come from
 * the fixture's block pool, from the stack, or from a counted pool that several list arrays can
 * share. Integer lists take their nodes from the global linked_int_array_block, which has to exist
 * before the first insertion.
 */
#include "core/linked_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/allocate.h"

namespace {

// Links store addresses of these elements; each element equals its index, so &v[k] reads back as
// k.
int v[6] = {0, 1, 2, 3, 4, 5};

// Follows next from the head and never looks at tail, which is why the tests check tail
// separately.
std::vector<int> values(const _LINKED_LIST &list) {
  std::vector<int> out;
  for (_LINKABLE *l = get_first(&list); l; l = get_next(l)) out.push_back(*static_cast<int *>(get_value(l)));
  return out;
}

std::vector<int> values(const _LINKED_LIST_INT &list) {
  std::vector<int> out;
  for (_LINKABLE_INT *n = list.head; n; n = n->next) out.push_back(n->value);
  return out;
}

// A plain list of links 1..k (head 1) whose links come from a block pool.
struct PlainList : testing::Test {
  _BLOCKED_ARRAY_LIST *pool = create_blocked_array_list(sizeof(_LINKABLE));
  _LINKED_LIST list;
  void fill(int k) {
    // No pool is passed here, so links of an earlier fill are not given back; they stay in the
    // pool until the destructor frees it.
    initialize_linked_list(&list);
    // Counts down because each link goes in at the head: k = 3 puts 3, 2, 1 and the list reads 1,
    // 2, 3.
    for (int i = k; i >= 1; --i) put_linkable(&list, &v[i], pool);
  }
  ~PlainList() override { free_blocked_array_list(&pool); }
};

TEST_F(PlainList, RemoveKeepsTailTheLastLink) {
  fill(1);
  my_remove(&list, list.head);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);

  fill(3);
  _LINKABLE *second = list.head->next;
  my_remove(&list, list.tail);
  EXPECT_EQ(list.tail, second);
  EXPECT_EQ(values(list), (std::vector<int>{1, 2}));
  _LINKABLE stranger = {nullptr, &v[5]};
  my_remove(&list, &stranger);  // not in the list: nothing changes
  EXPECT_EQ(values(list), (std::vector<int>{1, 2}));
  // Links 1 and 2 are left, so taking the head must make link 2 both head and tail.
  my_remove(&list, list.head);
  EXPECT_EQ(list.head, second);
  EXPECT_EQ(list.tail, second);
}

TEST_F(PlainList, InverseOrder) {
  initialize_linked_list(&list);
  inverse_list_order(&list);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
  fill(1);
  _LINKABLE *only = list.head;
  inverse_list_order(&list);
  EXPECT_EQ(list.head, only);
  EXPECT_EQ(list.tail, only);
  fill(4);
  // The same links are turned round, so the old head must end up as tail. Its next has to be
  // cleared: if link 1 still pointed to 2, the walk in values() would never end.
  _LINKABLE *first = list.head;
  inverse_list_order(&list);
  EXPECT_EQ(values(list), (std::vector<int>{4, 3, 2, 1}));
  EXPECT_EQ(list.tail, first);
  EXPECT_EQ(list.tail->next, nullptr);
}

TEST_F(PlainList, TopAndBottom) {
  initialize_linked_list(&list);
  // b starts out pointing to a. Were that next kept, a would hang behind b before it is put in
  // itself.
  _LINKABLE a = {nullptr, &v[1]}, b = {&a, &v[2]}, c = {nullptr, &v[3]};
  put_linkable_bottom(&b, &list);  // its stale next is cleared
  EXPECT_EQ(b.next, nullptr);
  put_linkable_top(&a, &list);
  put_linkable_bottom(&c, &list);
  EXPECT_EQ(values(list), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(list.tail, &c);
}

TEST(PutValue, OwnedLinksAreFreedWithTheList) {
  // Zeroed memory serves as an empty list, without a call to initialize_linked_list.
  auto *list = static_cast<_LINKED_LIST *>(CALLOC(1, sizeof(_LINKED_LIST), "LINKED_LIST"));
  put_value(list, &v[2]);
  put_value(list, &v[1]);
  EXPECT_EQ(values(*list), (std::vector<int>{1, 2}));
  delete_all(&list);
  EXPECT_EQ(list, nullptr);
}

TEST(ListWithBuffer, RemovedLinksAreRecycledFirst) {
  _LINKED_LIST_WITH_BUFFER *r = create_linked_list_with_buffer(2, sizeof(_LINKABLE), nullptr);
  for (int i = 1; i <= 3; ++i) {
    _LINKABLE *l = get_linkable_from_buffer(r);
    l->value = &v[i];
    put_n_top(r, l, 1);
  }
  EXPECT_EQ(values(r->lists[1]), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(r->lists[0].head, nullptr);
  // Remembered so that the link handed out after the removal can be compared by address.
  _LINKABLE *middle = r->lists[1].head->next;
  remove_n_linkable(r, &v[2], 1);
  remove_n_linkable(r, &v[5], 1);  // absent: nothing
  EXPECT_EQ(values(r->lists[1]), (std::vector<int>{3, 1}));
  _LINKABLE *again = get_linkable_from_buffer(r);
  EXPECT_EQ(again, middle);
  EXPECT_EQ(again->next, nullptr);
  EXPECT_EQ(again->value, nullptr);

  // The plain-list form of the same recycling.
  remove_linkable(&r->lists[1], &v[1], r->pool);
  // Value 1 was the last link of 3, 1, so link 3 is now both ends.
  EXPECT_EQ(r->lists[1].tail, r->lists[1].head);
  _LINKED_LIST other;
  initialize_linked_list(&other);
  // This list is not part of r but borrows its pool, so its link must not be used once r is freed
  // below.
  put_first(&other, &v[4], r->pool);
  EXPECT_EQ(values(other), (std::vector<int>{4}));
  free_linked_list_with_buffer(r);
  free_linked_list_with_buffer(nullptr);
}

TEST(ListWithBuffer, SharedPoolLivesUntilItsLastUser) {
  _LINKED_LIST_WITH_BUFFER *a = create_linked_list_with_buffer(3, 32, nullptr);
  // Passing a pool joins it and raises its user count, even with zero lists, where lists stays
  // null.
  _LINKED_LIST_WITH_BUFFER *b = create_linked_list_with_buffer(0, 32, a->pool);
  // Kept in a local because a is gone by the time the count is read again.
  _ARRAY_LIST *pool = a->pool;
  EXPECT_EQ(b->pool, pool);
  EXPECT_EQ(pool->users, 2);
  EXPECT_EQ(b->lists, nullptr);
  EXPECT_EQ(b->n, 0);
  free_linked_list_with_buffer(a);
  EXPECT_EQ(pool->users, 1);
  ASSERT_NE(pool->elements, nullptr);
  get_linkable_from_buffer(b);  // the pool still serves
  free_linked_list_with_buffer(b);  // frees the pool (checked by the sanitizer build)
}

TEST(ListWithBufferDeathTest, SizeConflictStops) {
  _LINKED_LIST_WITH_BUFFER *a = create_linked_list_with_buffer(1, 16, nullptr);
  // The exit happens in a child process, so a is still valid here and is freed afterwards.
  EXPECT_EXIT(create_linked_list_with_buffer(1, 24, a->pool), testing::ExitedWithCode(1),
              "size conflict \\*+\n size = 24, buffer->size = 16\n");
  free_linked_list_with_buffer(a);
}

// Faces kept in one doubly linked list of list 0; the element heads the record.
struct Face {
  // Must stay the first member: the casts between Face and link pointers need both to have the
  // same address.
  _BI_LINKABLE link;
  int id;
};

TEST(ListWithBuffer, RemoveDoublyLinkedElement) {
  _LINKED_LIST_WITH_BUFFER *r = create_linked_list_with_buffer(1, sizeof(Face), nullptr);
  Face *f[3];
  for (int i = 0; i < 3; ++i) {
    f[i] = reinterpret_cast<Face *>(get_linkable_from_buffer(r));
    f[i]->id = i;
  }
  // list 0: f0 <-> f1 <-> f2
  r->lists[0].head = reinterpret_cast<_LINKABLE *>(f[0]);
  r->lists[0].tail = reinterpret_cast<_LINKABLE *>(f[2]);
  // Only the inner pointers are set; previous of f[0] and next of f[2] stay as the pool delivered
  // them.
  f[0]->link.next = &f[1]->link;
  f[1]->link.previous = &f[0]->link;
  f[1]->link.next = &f[2]->link;
  f[2]->link.previous = &f[1]->link;

  remove_bi_linkable(&f[1]->link, r);
  EXPECT_EQ(f[0]->link.next, &f[2]->link);
  EXPECT_EQ(f[2]->link.previous, &f[0]->link);
  // The list is now f0 <-> f2, so this removes the head: f2 takes over and must lose its previous.
  remove_bi_linkable(&f[0]->link, r);
  EXPECT_EQ(r->lists[0].head, reinterpret_cast<_LINKABLE *>(f[2]));
  EXPECT_EQ(f[2]->link.previous, nullptr);
  // Recycled in reverse order of removal; the rest of the record is kept.
  Face *back = reinterpret_cast<Face *>(get_linkable_from_buffer(r));
  EXPECT_EQ(back, f[0]);
  EXPECT_EQ(back->id, 0);
  EXPECT_EQ(reinterpret_cast<Face *>(get_linkable_from_buffer(r)), f[1]);
  free_linked_list_with_buffer(r);
}

struct IntLists : testing::Test {
  // put_sorted takes no pool argument, so the global is created before each test, with elements
  // the size of one integer node.
  IntLists() { linked_int_array_block = create_blocked_array_list(sizeof(_LINKABLE_INT)); }
  ~IntLists() override { free_blocked_array_list(&linked_int_array_block); }
};

TEST_F(IntLists, PutSortedKeepsAscendingDistinct) {
  _LINKED_LIST_INT list;
  initialize_list(&list);
  for (int x : {5, 3, 5, 9, 4}) put_sorted(&list, x);
  EXPECT_EQ(values(list), (std::vector<int>{3, 4, 5, 9}));
  // 3 and 9 are already present and are dropped; 10 goes behind the tail and -1 before the head.
  for (int x : {3, 9, 10, -1}) put_sorted(&list, x);
  EXPECT_EQ(values(list), (std::vector<int>{-1, 3, 4, 5, 9, 10}));
}

TEST_F(IntLists, CopyBelowBound) {
  _LINKED_LIST_INT src, dst;
  initialize_list(&src);
  for (int x : {2, 7, 4, 11}) put_sorted(&src, x);
  initialize_list(&dst);
  // The smallest number is 2, so a bound of 1 copies nothing and there is no last node to return.
  EXPECT_EQ(copy_linkable_int2(&dst, &src, 1), nullptr);
  EXPECT_EQ(dst.head, nullptr);
  _LINKABLE_INT *last = copy_linkable_int2(&dst, &src, 8);
  EXPECT_EQ(values(dst), (std::vector<int>{2, 4, 7}));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->value, 7);
  EXPECT_EQ(last->next, nullptr);
  EXPECT_NE(dst.head, src.head);  // new nodes
  _LINKED_LIST_INT all;
  initialize_list(&all);
  copy_linkable_int(&all, &src);
  EXPECT_EQ(values(all), (std::vector<int>{2, 4, 7, 11}));
}

TEST_F(IntLists, NodesRunOverABlockBoundary) {
  _LINKED_LIST_INT list;
  initialize_list(&list);
  // One node more than a block holds. Descending order lets each number go in at the head instead
  // of behind a long walk.
  for (int x = BLOCKED_ARRAY_ELEMENTS; x >= 0; --x) put_sorted(&list, x);  // 40001 nodes
  EXPECT_NE(linked_int_array_block->current_block, linked_int_array_block->first_block);
  int expected = 0;
  for (_LINKABLE_INT *n = list.head; n; n = n->next) ASSERT_EQ(n->value, expected++);
  EXPECT_EQ(expected, BLOCKED_ARRAY_ELEMENTS + 1);
}

TEST(ListWithBuffer, LinksRunOverABlockBoundary) {
  _LINKED_LIST_WITH_BUFFER *r = create_linked_list_with_buffer(1, sizeof(_LINKABLE), nullptr);
  // Static keeps this large array off the stack; only the addresses of its elements are used.
  static int slots[BLOCKED_ARRAY_ELEMENTS + 1];
  for (int i = 0; i <= BLOCKED_ARRAY_ELEMENTS; ++i) put_first(&r->lists[0], &slots[i], r->pool);
  EXPECT_NE(r->pool->elements->current_block, r->pool->elements->first_block);
  int count = 0;
  // put_first leaves the newest link in front, so the head holds slots[40000] and the last link
  // slots[0].
  for (_LINKABLE *l = get_first(&r->lists[0]); l; l = get_next(l), ++count)
    ASSERT_EQ(get_value(l), &slots[BLOCKED_ARRAY_ELEMENTS - count]);
  EXPECT_EQ(count, BLOCKED_ARRAY_ELEMENTS + 1);
  free_linked_list_with_buffer(r);
}

TEST(IntListsDeathTest, NoNodePoolStops) {
  // A plain TEST without the IntLists fixture, so nothing here creates the node pool.
  _LINKED_LIST_INT list;
  initialize_list(&list);
  EXPECT_EXIT(put_sorted(&list, 1), testing::ExitedWithCode(1), "without its node pool");
}

}  // namespace
