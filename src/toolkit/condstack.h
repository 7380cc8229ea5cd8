// What the condition stack tells the rest of the toolkit beyond its public
// routines: whether a condition pushed now would be seen before it is popped.
#ifndef KAJ_TOOLKIT_CONDSTACK_H
#define KAJ_TOOLKIT_CONDSTACK_H

// True when a push on this thread would reach the callback, or would fill the
// stack and so write it out. A routine that pops its own condition at once may
// skip the push when this is false: nobody could tell it happened.
bool pushWouldBeSeen();

#endif
