namespace velmorsim { int placeholder() { return 0; } }
