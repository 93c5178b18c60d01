#ifndef GRAPHICS_OWNED_OBJECT_H_
#define GRAPHICS_OWNED_OBJECT_H_

// Deletes the object a holder owns, through its virtual destructor, and empties the holder; an
// empty holder is left as it is. Used where a construction that failed part-way drops what it made.
template <typename T>
void QX_ReleaseOwnedObject(T** holder) {
  if (!holder || !*holder) return;
  T* object = *holder;
  *holder = nullptr;
  delete object;
}

#endif  // GRAPHICS_OWNED_OBJECT_H_
