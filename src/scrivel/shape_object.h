// The shape object.
#ifndef SCRIVEL_SHAPE_OBJECT_H
#define SCRIVEL_SHAPE_OBJECT_H

// The library's own empty text: a new shape's text, and what the layout puts
// in place of a text that is only white space.
extern const char scrivel_empty_text[];

#endif  // SCRIVEL_SHAPE_OBJECT_H
