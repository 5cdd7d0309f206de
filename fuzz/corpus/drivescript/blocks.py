import drive
x = 1
if x:
    #watch x
    y = (1,
      2)
#step
else:
    z = 3 \
  + 4
#endstep
