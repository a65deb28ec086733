// A module that calls into another one without declaring it: the check of
// this folder must refuse it and name the symbol and the module it lives in.

extern "C" int module_links_callee_answer(void);
extern "C" int module_links_caller_answer(void);

extern "C" int module_links_caller_answer(void)
{
   return module_links_callee_answer();
}
