// The module the caller reaches without declaring it.

extern "C" int module_links_callee_answer(void);

extern "C" int module_links_callee_answer(void)
{
   return 42;
}
