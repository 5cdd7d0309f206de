#pragma once
// The interpreter's entry points as the bridge resolves them by name.
// Internal to the scripting library: only its .cpp files include it, and
// each includes it first, since Python.h must come before system headers
// and its "slots" member clashes with Qt's keyword.
//
// Nothing here may need a symbol at link time: the program links no
// libpython. Types and constants come from Python.h; every function is
// called through a pointer from this table, reference counts go through
// Py_IncRef / Py_DecRef (the header's macros would touch private symbols)
// and exception types are read from their data exports.
#pragma push_macro("slots")
#undef slots
#include <Python.h>
#pragma pop_macro("slots")

namespace TorkPython {

// X(name) for every function, in the order the load state checks them:
// first the list the program has always needed, then what the Python 3
// forms of registration, running, SystemExit and interruption need.
#define TORK_PYTHON_FUNCTIONS(X)                                                                                       \
    X(Py_InitializeEx)                                                                                                 \
    X(Py_IsInitialized)                                                                                                \
    X(Py_Finalize)                                                                                                     \
    X(PyRun_SimpleString)                                                                                              \
    X(Py_Main)                                                                                                         \
    X(PyArg_ParseTuple)                                                                                                \
    X(Py_BuildValue)                                                                                                   \
    X(PyErr_SetString)                                                                                                 \
    X(PyImport_AppendInittab)                                                                                          \
    X(PyModule_Create2)                                                                                                \
    X(Py_IncRef)                                                                                                       \
    X(Py_DecRef)                                                                                                       \
    X(PyImport_AddModule)                                                                                              \
    X(PyModule_GetDict)                                                                                                \
    X(PyRun_StringFlags)                                                                                               \
    X(PyErr_Occurred)                                                                                                  \
    X(PyErr_ExceptionMatches)                                                                                          \
    X(PyErr_Fetch)                                                                                                     \
    X(PyErr_NormalizeException)                                                                                        \
    X(PyErr_Print)                                                                                                     \
    X(PyErr_Clear)                                                                                                     \
    X(PyErr_NewException)                                                                                              \
    X(PyObject_GetAttrString)                                                                                          \
    X(PyObject_Str)                                                                                                    \
    X(PyLong_AsLong)                                                                                                   \
    X(PyUnicode_AsUTF8)                                                                                                \
    X(PyEval_SaveThread)                                                                                               \
    X(PyEval_RestoreThread)                                                                                            \
    X(PyGILState_Ensure)                                                                                               \
    X(PyGILState_Release)                                                                                              \
    X(PyThread_get_thread_ident)                                                                                       \
    X(PyThreadState_SetAsyncExc)                                                                                       \
    X(PyErr_Restore)                                                                                                   \
    X(PyDict_New)                                                                                                      \
    X(PyList_Size)                                                                                                     \
    X(PyList_GetItem)                                                                                                  \
    X(PyLong_AsUnsignedLong)                                                                                           \
    X(PyThreadState_Get)                                                                                               \
    X(PyInterpreterState_Get)                                                                                          \
    X(PyInterpreterState_ThreadHead)                                                                                   \
    X(PyThreadState_Next)

// Data exports: each holds a pointer to a type object, except the None
// object, whose export is the object itself.
#define TORK_PYTHON_EXCEPTIONS(X)                                                                                      \
    X(PyExc_RuntimeError)                                                                                              \
    X(PyExc_SystemExit)                                                                                                \
    X(PyExc_BaseException)

struct Api {
#define TORK_PYTHON_DECLARE(name) decltype(&::name) name = nullptr;
    TORK_PYTHON_FUNCTIONS(TORK_PYTHON_DECLARE)
#undef TORK_PYTHON_DECLARE
#define TORK_PYTHON_DECLARE(name) PyObject *name = nullptr;
    TORK_PYTHON_EXCEPTIONS(TORK_PYTHON_DECLARE)
#undef TORK_PYTHON_DECLARE
    PyObject *none = nullptr;
    // Where the library keeps its table of built-in modules; the table
    // itself moves when it is extended.
    struct _inittab **inittab = nullptr;
};

} // namespace TorkPython
